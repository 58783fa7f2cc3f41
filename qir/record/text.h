// Text of a card as valid UTF-8: a card is 80 bytes that old decks wrote in Latin-1 or in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qir::record {

// The bytes as UTF-8: well-formed UTF-8 sequences kept, every other byte read as Latin-1 (é written as
// the one byte 0xE9 by an old editor becomes U+00E9), a sequence cut by the card's end dropped, and
// control characters (C0, DEL and C1, however written; tab among them) made blanks.
std::string card_text(std::string_view bytes);

}  // namespace qir::record
