/*
 * Builds error values and the printf-like text that goes into them. Errorf and Sprintf share one
 * format loop; Errorf also gives it a list that collects the %w arguments, then passes that list
 * to WrapError. Causes nest into a tree, which Is searches by identity, not by text or code.
 * FormatDouble and Quote supply the floating-point and %q text and can also be called directly.
 */
#include "arvexo/core/error.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "arvexo/core/literal.h"
#include "arvexo/core/utf8.h"

namespace arvexo {

namespace {
// Never destroyed, like the fixed errors that hand them out.
const std::string& kEmpty = *new std::string();
const std::vector<Error>& kNoCauses = *new std::vector<Error>();
}  // namespace

// A success Error has no data, so this and Causes return a reference to a shared empty object
// instead of a dangling temporary. For a set error, the reference is good only while some copy of
// that error is alive.
const std::string& Error::Message() const noexcept { return data_ ? data_->text : kEmpty; }
const std::vector<Error>& Error::Causes() const noexcept {
  return data_ ? data_->causes : kNoCauses;
}
std::optional<int32_t> Error::Code() const noexcept { return data_ ? data_->code : std::nullopt; }

// Each call allocates its own ErrorData and equality compares that pointer, so two errors made
// from the same text are not equal.
Error NewError(std::string text) {
  auto d = std::make_shared<detail::ErrorData>();
  d->text = std::move(text);
  return Error(std::move(d));
}

Error NewCodedError(int32_t code, std::string text) {
  auto d = std::make_shared<detail::ErrorData>();
  d->text = std::move(text);
  d->code = code;
  return Error(std::move(d));
}

// The new error has no code of its own, even when a cause carries one.
Error WrapError(std::string text, std::vector<Error> causes) {
  auto d = std::make_shared<detail::ErrorData>();
  d->text = std::move(text);
  for (auto& c : causes) {
    // Without this test a success entry would become a null cause, and Is(err, Error()) would then
    // be true for a set error.
    if (c) d->causes.push_back(std::move(c));
  }
  return Error(std::move(d));
}

// Depth-first search: the error itself, then each cause with its own causes. Success matches only
// success.
bool Is(const Error& err, const Error& target) noexcept {
  if (!err) return !target;
  if (err == target) return true;
  for (const auto& c : err.Causes()) {
    if (Is(c, target)) return true;
  }
  return false;
}

Error Join(std::vector<Error> errs) {
  std::string text;
  std::vector<Error> kept;
  for (auto& e : errs) {
    if (!e) continue;
    // Tests kept rather than text, so a finding with an empty message still gets its line: "a",
    // success, "", "b" give "a\n\nb".
    if (!kept.empty()) text += '\n';
    text += e.Message();
    // Moved only after its message was copied, because moving empties e.
    kept.push_back(std::move(e));
  }
  if (kept.empty()) return Error();
  return WrapError(std::move(text), std::move(kept));
}

std::string FormatDouble(double d) {
  // NaN and the infinities must leave here: the parsing below needs an exponent.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits in scientific form: [-]D[.DDD]e(+|-)XX
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool neg = !sci.empty() && sci[0] == '-';
  std::string body = neg ? sci.substr(1) : sci;
  auto epos = body.find('e');
  std::string mant = body.substr(0, epos);
  int exp = std::stoi(body.substr(epos + 1));
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  std::string out = neg ? "-" : "";
  // With 1500000 the digits are "15" and exp is 6, which gives 1.5e+06; the exponent is padded to
  // at least two digits.
  if (exp < -4 || exp >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  // For 0.00015 the digits are "15" and exp is -4, so three zeros follow the point.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // intLen is the number of digits before the point. 1500 has digits "15" and intLen 4, so two
  // zeros are added; 123.45 has digits "12345" and intLen 3, so the point goes after "123".
  auto intLen = static_cast<size_t>(exp + 1);
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
  } else {
    out += digits.substr(0, intLen);
    out += '.';
    out += digits.substr(intLen);
  }
  return out;
}

namespace {

bool isPrintableRune(int32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
  if (cp == 0xAD) return false;               // soft hyphen (format character)
  if (cp >= 0x200B && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202E) return false;
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  if (cp == 0xFEFF) return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  // The mask ignores the plane and the lowest bit, so it catches the last two code points of each
  // plane, such as 0x1FFFE and 0x1FFFF.
  if ((cp & 0xFFFE) == 0xFFFE) return false;       // non-characters
  if (cp >= 0xF0000) return false;                 // supplementary private use
  return true;
}

// width is a minimum: 10 with width 4 gives "000a", and longer values are not cut.
void appendHex(std::string& out, uint64_t v, int width, bool upper) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string h(buf, res.ptr);
  if (upper) {
    for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (static_cast<int>(h.size()) < width) out.append(static_cast<size_t>(width) - h.size(), '0');
  out += h;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    size_t len = i - start;
    auto cp = static_cast<int32_t>(r);
    // Must come first: as int32_t the marker is -1, which would reach the cp < 0x80 branch and
    // print sixteen f digits. DecodeRune consumed one byte, so s[start] is all there is to escape.
    if (r == kInvalidRune) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[start]), 2, false);
    } else if (const std::string_view e = ShortEscape(r); !e.empty()) {
      out += e;
    } else if (isPrintableRune(cp)) {
      out.append(s.substr(start, len));
    } else if (cp == '\a') {
      out += "\\a";
    } else if (cp == '\v') {
      out += "\\v";
    } else if (cp < 0x80) {
      out += "\\x";
      appendHex(out, static_cast<uint64_t>(cp), 2, false);
    } else if (cp < 0x10000) {
      out += "\\u";
      appendHex(out, static_cast<uint64_t>(cp), 4, false);
    } else {
      out += "\\U";
      appendHex(out, static_cast<uint64_t>(cp), 8, false);
    }
  }
  out += '"';
  return out;
}

namespace {

std::string valueText(const FmtArg::Value& v) {
  struct V {
    std::string operator()(int64_t x) const { return std::to_string(x); }
    std::string operator()(uint64_t x) const { return std::to_string(x); }
    std::string operator()(bool x) const { return x ? "true" : "false"; }
    std::string operator()(double x) const { return FormatDouble(x); }
    std::string operator()(std::string_view x) const { return std::string(x); }
    std::string operator()(const Error& e) const { return e ? e.Message() : "<nil>"; }
  };
  return std::visit(V{}, v);
}

// Each verb takes the next argument in order, and an unknown verb prints like %v. wrapped may be
// null; %w then only prints.
std::string format(std::string_view f, std::initializer_list<FmtArg> args,
                   std::vector<Error>* wrapped) {
  std::string out;
  auto it = args.begin();
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%' || i + 1 >= f.size()) {
      out += c;
      continue;
    }
    size_t j = i + 1;
    if (f[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    bool zero = false;
    int width = 0;
    if (f[j] == '0') {
      zero = true;
      ++j;
    }
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') width = width * 10 + (f[j++] - '0');
    // The text ended before a verb: an unfinished directive such as "%08" is copied as written.
    if (j >= f.size()) {
      out.append(f.substr(i));
      break;
    }
    char verb = f[j];
    // Set before the missing-argument check so that both paths resume after the verb.
    i = j;
    if (it == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const auto& v = (it++)->value();
    std::string piece;
    switch (verb) {
      case 'd':
        if (auto* d = std::get_if<double>(&v)) {
          piece = std::to_string(static_cast<int64_t>(*d));
        } else {
          piece = valueText(v);
        }
        break;
      case 'x':
      case 'X':
        if (auto* s = std::get_if<int64_t>(&v)) {
          if (*s < 0) {
            piece = "-";
            // Negating the smallest int64_t directly would overflow, so one is added first and
            // given back after the cast: -255 becomes 254, then 255, and prints "-ff".
            appendHex(piece, static_cast<uint64_t>(-(*s + 1)) + 1, 0, verb == 'X');
          } else {
            appendHex(piece, static_cast<uint64_t>(*s), 0, verb == 'X');
          }
        } else if (auto* u = std::get_if<uint64_t>(&v)) {
          appendHex(piece, *u, 0, verb == 'X');
        } else {
          piece = valueText(v);
        }
        break;
      case 'q':
        piece = Quote(valueText(v));
        break;
      case 'w':
        if (auto* e = std::get_if<Error>(&v)) {
          // A success argument still prints "<nil>" but is not collected as a cause.
          if (wrapped && *e) wrapped->push_back(*e);
        }
        piece = valueText(v);
        break;
      case 's':
      case 'v':
      default:
        piece = valueText(v);
        break;
    }
    // Width counts bytes, not characters.
    if (static_cast<int>(piece.size()) < width) {
      auto pad = static_cast<size_t>(width) - piece.size();
      if (zero) {
        // Zeros go behind the sign: %05d with -42 gives "-0042".
        size_t signAt = (!piece.empty() && piece[0] == '-') ? 1 : 0;
        piece.insert(signAt, pad, '0');
      } else {
        piece.insert(0, pad, ' ');
      }
    }
    out += piece;
  }
  return out;
}

}  // namespace

std::string Sprintf(std::string_view f, std::initializer_list<FmtArg> args) {
  return format(f, args, nullptr);
}

// The result is a set error even when no %w argument was given or all of them were success.
Error Errorf(std::string_view f, std::initializer_list<FmtArg> args) {
  std::vector<Error> wrapped;
  std::string text = format(f, args, &wrapped);
  return WrapError(std::move(text), std::move(wrapped));
}

}  // namespace arvexo
