// The framework's numeric error codes. Each code is also an ordinary error value, so a
// wrapped code (a stream error carrying "stream failure") is found with arvexo::Is.
#pragma once

#include <cstdint>

#include "arvexo/core/error.h"

namespace arvexo {

inline const Error& ErrNotImplemented = FixedCodedError(-1, "not implemented");
inline const Error& ErrInvalidArgument = FixedCodedError(-2, "invalid argument");
inline const Error& ErrNilStream = FixedCodedError(-3, "nil stream");
inline const Error& ErrShortRead = FixedCodedError(-4, "short read");
inline const Error& ErrInvalidLength = FixedCodedError(-5, "invalid length");
inline const Error& ErrStreamFailure = FixedCodedError(-6, "stream failure");
inline const Error& ErrShortWrite = FixedCodedError(-7, "short write");

// The text of a code: "not implemented" ... "short write", "unknown error" for any other.
inline const char* CodeText(int32_t code) {
  switch (code) {
    case -1:
      return "not implemented";
    case -2:
      return "invalid argument";
    case -3:
      return "nil stream";
    case -4:
      return "short read";
    case -5:
      return "invalid length";
    case -6:
      return "stream failure";
    case -7:
      return "short write";
    default:
      return "unknown error";
  }
}

// The fixed error of a code; codes outside -1..-7 give a new "unknown error" carrying the code.
inline Error ErrorFromCode(int32_t code) {
  switch (code) {
    case -1:
      return ErrNotImplemented;
    case -2:
      return ErrInvalidArgument;
    case -3:
      return ErrNilStream;
    case -4:
      return ErrShortRead;
    case -5:
      return ErrInvalidLength;
    case -6:
      return ErrStreamFailure;
    case -7:
      return ErrShortWrite;
    default:
      return NewCodedError(code, "unknown error");
  }
}

}  // namespace arvexo
