# Batches on a Dask cluster: map_files on a LocalCluster of several workers gives each file's result as
# the file run alone, in the order of the files, with a file's Error in its place when asked.
import pytest

import qir
from support import DATA

distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")

FILES = [DATA / "bench" / n for n in ("rutile.dat", "nacl.dat", "zno.dat", "corundum.dat", "gypsum.dat",
                                      "baddeleyite.dat")] + [DATA / "peaks_pbso4.csv", DATA / "profile_fap.xra"]
OPTIONS = {"anode": "Cu", "without": "dichotomy"}


def alone():
    # the anode is ignored by decks, which give their own wavelength
    return [qir.index_file(str(p), **OPTIONS).to_json() for p in FILES]


@pytest.mark.parametrize("processes", [False, True], ids=["threads", "processes"])
def test_map_files_on_a_local_cluster(tmp_path, processes):
    bad = tmp_path / "bad.dat"
    bad.write_text("A TITLE\n9 1 abc\n")
    expected = alone()
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=processes, dashboard_address=None,
                                  local_directory=str(tmp_path), silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        got = qir.map_files(FILES, client=client, **OPTIONS)
        assert [r.to_json() for r in got] == expected
        # a cluster of several workers
        assert len(client.scheduler_info()["workers"]) == 3
        mixed = qir.map_files([FILES[0], bad], client=client, errors="return", **OPTIONS)
        assert mixed[0].to_json() == expected[0]
        assert isinstance(mixed[1], qir.Error) and "'ab' is not an integer" in str(mixed[1])
        with pytest.raises(qir.Error, match="'ab' is not an integer"):
            qir.map_files([bad], client=client, **OPTIONS)
