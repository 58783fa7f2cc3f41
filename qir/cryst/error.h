// The one error of the new code: its what() is one sentence a user can act on.
#pragma once

#include <stdexcept>

namespace qir::cryst {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qir::cryst
