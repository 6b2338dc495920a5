/*
 * Renders a format and a list of typed arguments into text. Format walks the text, Parse splits
 * off one conversion at a time, Accepts compares it with the kind of the next argument, and One
 * produces the output. Numbers go through the C library, while texts and characters are cut and
 * padded here. In checked mode a first walk tests the whole format, and it has to take arguments
 * in the same order as the second.
 */
#include "platform/format.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace format_detail {
namespace {

// One conversion as parsed from the format.
struct Spec {
  size_t begin = 0, end = 0;  // the conversion's text in the format, '%' included
  std::string flags;
  bool widthFromArg = false, precisionFromArg = false;
  // -1 means not given, which differs from 0: "%.0f" asks for no decimals, while "%f" leaves the
  // library's default.
  int width = -1, precision = -1;
  std::string length;  // "h", "hh", "l", "ll", "L", "I64", ...
  wchar_t conversion = 0;
};

// Parses the conversion starting at fmt[pos] == '%'. Nothing when the conversion is incomplete or
// unknown.
std::optional<Spec> Parse(std::wstring_view fmt, size_t pos) {
  Spec s;
  s.begin = pos++;
  while (pos < fmt.size() &&
         std::wstring_view(L"-+ #0").find(fmt[pos]) != std::wstring_view::npos) {
    s.flags += static_cast<char>(fmt[pos++]);
  }
  // Leaves out untouched when there is no digit, so -1 survives. The cap inside the loop keeps n
  // from overflowing however long the digits run: "%999999d" gets width 100000.
  auto digits = [&](int& out) {
    bool any = false;
    long long n = 0;
    while (pos < fmt.size() && fmt[pos] >= L'0' && fmt[pos] <= L'9') {
      n = n * 10 + (fmt[pos++] - L'0');
      if (n > 100000) n = 100000;
      any = true;
    }
    if (any) out = static_cast<int>(n);
    return any;
  };
  if (pos < fmt.size() && fmt[pos] == L'*') {
    s.widthFromArg = true;
    ++pos;
  } else {
    digits(s.width);
  }
  if (pos < fmt.size() && fmt[pos] == L'.') {
    ++pos;
    if (pos < fmt.size() && fmt[pos] == L'*') {
      s.precisionFromArg = true;
      ++pos;
    } else if (!digits(s.precision)) {
      s.precision = 0;
    }
  }
  // Longer names come before their own prefixes. With "l" ahead of "ll", "%lld" would leave the
  // second 'l' as the conversion and be rejected.
  static const wchar_t* lengths[] = {L"I64", L"I32", L"hh", L"ll", L"h", L"l", L"L",
                                     L"I",   L"w",   L"z",  L"j",  L"t", L"q"};
  for (const wchar_t* l : lengths) {
    std::wstring_view lv(l);
    if (fmt.substr(pos, lv.size()) == lv) {
      s.length = text::ToUtf8(lv);
      pos += lv.size();
      break;
    }
  }
  if (pos >= fmt.size()) return std::nullopt;
  s.conversion = fmt[pos++];
  if (std::wstring_view(L"diuoxXcCsSeEfFgGaAp").find(s.conversion) == std::wstring_view::npos)
    return std::nullopt;
  s.end = pos;
  return s;
}

bool IsInteger(const Arg& a) {
  return a.kind == Arg::Kind::Signed || a.kind == Arg::Kind::Unsigned;
}

// A literal nullptr arrives as a Pointer with null set and is taken by %s; a void pointer variable
// is not. Parse lets through only known letters, so what reaches default is a floating-point
// conversion.
bool Accepts(wchar_t conversion, const Arg& a) {
  switch (conversion) {
    case L'd':
    case L'i':
    case L'u':
    case L'o':
    case L'x':
    case L'X':
    case L'c':
    case L'C':
      return IsInteger(a);
    case L's':
    case L'S':
      return a.kind == Arg::Kind::WideText || a.kind == Arg::Kind::NarrowText ||
             (a.kind == Arg::Kind::Pointer && a.null);
    case L'p':
      return a.kind == Arg::Kind::Pointer;
    default:
      return a.kind == Arg::Kind::Floating;
  }
}

// Widths 1 and 2 keep their value, as C's promotion to int does: a 16-bit 65535 stays 65535, while
// a 32-bit 0xFFFFFFFF becomes -1.
int64_t AsSigned(const Arg& a) {
  if (a.kind == Arg::Kind::Signed) return a.i;
  switch (a.bytes) {  // an unsigned value read as signed at its own (promoted) width
    case 1:
    case 2:
      return static_cast<int64_t>(a.u);
    case 4:
      return static_cast<int32_t>(a.u);
    default:
      return static_cast<int64_t>(a.u);
  }
}

// The cut to 32 bits hides the sign extension of the 64-bit field: an int of -1 gives 0xFFFFFFFF,
// an int64_t of -1 gives sixteen F digits.
uint64_t AsUnsigned(const Arg& a) {
  if (a.kind == Arg::Kind::Unsigned) return a.u;
  switch (a.bytes) {  // a signed value read as unsigned at its own (promoted) width
    case 1:
    case 2:
    case 4:
      return static_cast<uint32_t>(a.i);
    default:
      return static_cast<uint64_t>(a.i);
  }
}

// Fills with spaces only, so the '0' flag has no effect here; a body wider than the field is not
// cut.
std::wstring Pad(std::wstring body, const Spec& s, int width) {
  if (width > 0 && body.size() < static_cast<size_t>(width)) {
    size_t fill = static_cast<size_t>(width) - body.size();
    if (s.flags.find('-') != std::string::npos)
      body.append(fill, L' ');
    else
      body.insert(0, fill, L' ');
  }
  return body;
}

// printf of one number through the C library, the conversion rebuilt from parsed parts only.
template <class T>
std::wstring CFormat(const Spec& s, int width, int precision, const char* length, char conversion,
                     T value) {
  // length must fit T ("ll" for long long, "L" for long double), because snprintf reads the value
  // by what the directive says.
  std::string directive = "%" + s.flags;
  if (width >= 0) directive += std::to_string(width);
  if (precision >= 0) directive += "." + std::to_string(precision);
  directive += length;
  directive += conversion;
  std::vector<char> buf(256);
  for (;;) {
    int n = std::snprintf(buf.data(), buf.size(), directive.c_str(), value);
    if (n < 0) return std::wstring();
    // snprintf returns the length needed without the terminator. A result of 256 does not fit the
    // first 256 bytes, so the buffer grows to 257 and the next round succeeds.
    if (static_cast<size_t>(n) < buf.size())
      return text::FromUtf8(std::string_view(buf.data(), static_cast<size_t>(n)));
    buf.resize(static_cast<size_t>(n) + 1);
  }
}

std::wstring One(const Spec& s, int width, int precision, const Arg& a) {
  char conv = static_cast<char>(s.conversion);
  switch (s.conversion) {
    case L'd':
    case L'i': {
      int64_t v = AsSigned(a);
      // 70000 printed with %hd becomes 4464. Other lengths change nothing, since the value is
      // already 64 bits wide and is passed as "ll".
      if (s.length == "h") v = static_cast<int16_t>(v);
      if (s.length == "hh") v = static_cast<int8_t>(v);
      return CFormat(s, width, precision, "ll", 'd', static_cast<long long>(v));
    }
    case L'u':
    case L'o':
    case L'x':
    case L'X': {
      uint64_t v = AsUnsigned(a);
      if (s.length == "h") v = static_cast<uint16_t>(v);
      if (s.length == "hh") v = static_cast<uint8_t>(v);
      return CFormat(s, width, precision, "ll", conv, static_cast<unsigned long long>(v));
    }
    case L'c':
    case L'C': {
      uint64_t v = AsUnsigned(a);
      if (a.bytes == 1 && v >= 0x80) v = 0xFFFD;  // a lone UTF-8 byte is no character
      // Surrogates and values beyond 0x10FFFF are replaced by U+FFFD.
      wchar_t c = v < 0x110000 && (v < 0xD800 || v > 0xDFFF) ? static_cast<wchar_t>(v) : L'\uFFFD';
      return Pad(std::wstring(1, c), s, width);
    }
    case L's':
    case L'S': {
      std::wstring body;
      if (a.null)
        body = L"(null)";
      else if (a.kind == Arg::Kind::WideText)
        body = std::wstring(a.wide);
      else
        body = text::FromUtf8(a.narrow);
      // The cut comes after decoding, so it cannot split a UTF-8 sequence.
      if (precision >= 0 && body.size() > static_cast<size_t>(precision))
        body.resize(static_cast<size_t>(precision));
      return Pad(std::move(body), s, width);
    }
    case L'p': {
      Spec hex = s;
      // The blanks on the left become zeros below, so 0x1234 gives 0000000000001234. A '-' kept
      // here would put them after the digits; Pad applies it later from s.
      hex.flags.clear();
      std::wstring body =
          CFormat(hex, 16, -1, "ll", 'X',
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.pointer)));
      for (auto& ch : body)
        if (ch == L' ') ch = L'0';
      return Pad(body, s, width);
    }
    default:
      return CFormat(s, width, precision, "L", conv, a.f);
  }
}

}  // namespace

std::wstring Format(std::wstring_view fmt, const Arg* args, size_t count, bool checked) {
  if (checked) {
    // Every conversion must find an argument of its kind, or the text is shown as it stands.
    size_t next = 0;
    for (size_t pos = fmt.find(L'%'); pos != std::wstring_view::npos; pos = fmt.find(L'%', pos)) {
      if (pos + 1 < fmt.size() && fmt[pos + 1] == L'%') {
        pos += 2;
        continue;
      }
      auto s = Parse(fmt, pos);
      if (!s) return std::wstring(fmt);
      if (s->widthFromArg && (next >= count || !IsInteger(args[next++]))) return std::wstring(fmt);
      if (s->precisionFromArg && (next >= count || !IsInteger(args[next++])))
        return std::wstring(fmt);
      if (next >= count || !Accepts(s->conversion, args[next++])) return std::wstring(fmt);
      pos = s->end;
    }
  }
  std::wstring out;
  size_t next = 0;
  size_t pos = 0;
  while (pos < fmt.size()) {
    size_t pct = fmt.find(L'%', pos);
    if (pct == std::wstring_view::npos) {
      out.append(fmt.substr(pos));
      break;
    }
    out.append(fmt.substr(pos, pct - pos));
    if (pct + 1 < fmt.size() && fmt[pct + 1] == L'%') {
      out += L'%';
      pos = pct + 2;
      continue;
    }
    auto s = Parse(fmt, pct);
    if (!s) {  // not a conversion: the '%' stands for itself
      out += L'%';
      pos = pct + 1;
      continue;
    }
    pos = s->end;
    std::wstring_view literal = fmt.substr(s->begin, s->end - s->begin);
    int width = s->width, precision = s->precision;
    bool ok = true;
    if (s->widthFromArg) {
      if (next < count && IsInteger(args[next])) {
        int64_t w = AsSigned(args[next++]);
        if (w < 0) {
          // As in C, a width of -8 means left-aligned in 8 columns.
          s->flags += '-';
          w = -w;
        }
        width = static_cast<int>(w > 100000 ? 100000 : w);
      } else {
        ok = false;
      }
    }
    if (ok && s->precisionFromArg) {
      if (next < count && IsInteger(args[next])) {
        int64_t p = AsSigned(args[next++]);
        precision = p < 0 ? -1 : static_cast<int>(p > 100000 ? 100000 : p);
      } else {
        ok = false;
      }
    }
    if (ok && next < count && Accepts(s->conversion, args[next])) {
      out += One(*s, width, precision, args[next++]);
    } else {
      // A failed conversion still uses up one argument, so that later ones keep their places: "%d
      // %s" with the texts "a" and "b" gives "%d b".
      if (next < count) ++next;
      out.append(literal);
    }
  }
  return out;
}

std::string FormatUtf8(std::string_view fmt, const Arg* args, size_t count) {
  return text::ToUtf8(Format(text::FromUtf8(fmt), args, count, false));
}

}  // namespace format_detail
