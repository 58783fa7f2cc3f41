// The input preparation dialogue: new deck heads and changes to existing decks.
#pragma once

namespace qirpar {

// The whole dialogue on units 5, 6 and 0.
void QIRPAR();

}  // namespace qirpar
