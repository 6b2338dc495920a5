/*
 * Converts between UTF-8, UTF-16 and wide strings that hold one code point per element. The UTF-8
 * readers share one decoding loop and differ only in what they put in place of broken bytes; the
 * writers share the two append helpers, which replace whatever is not a Unicode scalar value. The
 * byte-level UTF-16 functions add or remove little-endian order around the code-unit versions.
 */
#include "platform/text.h"

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogates (D800-DFFF) are excluded: they exist only as halves of UTF-16 pairs and have no valid
// UTF-8 form.
bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left after the subtraction are split in two: U+1F600 leaves F600, which gives
    // D83D and DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// Decodes the UTF-8 sequence at in[i]. Returns its length with the scalar in c, or 0 when the
// bytes there are not valid UTF-8; taken then counts the bytes one replacement stands for (the
// longest prefix that could have begun a valid sequence).
size_t DecodeAt(std::string_view in, size_t i, char32_t& c, size_t& taken) {
  const unsigned char b = static_cast<unsigned char>(in[i]);
  // The lead byte counts as taken even when it is bad, so a caller that skips taken bytes moves
  // forward.
  taken = 1;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
    min = 0x10000;
  }
  // Stray continuation bytes, C0, C1 and F5-FF start no valid sequence.
  if (len == 0) return 0;
  // On failure taken covers only the bytes accepted so far. For E2 82 41 it is 2, so the 41 is
  // then decoded on its own as "A".
  for (; taken < len; ++taken) {
    if (i + taken >= in.size()) return 0;
    const unsigned char cb = static_cast<unsigned char>(in[i + taken]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
    // Checked while taken is still 1, so in ED A0 80 the lead byte is rejected alone and each of
    // the two other bytes fails in turn.
    if (taken == 1) {  // reject overlong and surrogate forms early
      if ((len == 3 && b == 0xE0 && cb < 0xA0) || (len == 3 && b == 0xED && cb > 0x9F) ||
          (len == 4 && b == 0xF0 && cb < 0x90) || (len == 4 && b == 0xF4 && cb > 0x8F))
        return 0;
    }
  }
  if (c < min || !IsScalar(c)) return 0;
  return len;
}

constexpr char32_t kEscapedByteFirst = 0xDC80;
constexpr char32_t kEscapedByteLast = 0xDCFF;

// Decodes UTF-8; at a sequence that does not decode (first byte, taken bytes long),
// broken(out, byte, taken) appends what stands for it and returns how many bytes it used.
template <typename Broken>
std::wstring Decode(std::string_view in, Broken broken) {
  std::wstring out;
  // Enough for the whole result: each step uses at least one byte and adds one character.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    char32_t c = 0;
    size_t taken = 0;
    if (const size_t len = DecodeAt(in, i, c, taken)) {
      out += static_cast<wchar_t>(c);
      i += len;
    } else {
      // broken must return at least 1, or the loop would never end.
      i += broken(out, static_cast<unsigned char>(in[i]), taken);
    }
  }
  return out;
}

}  // namespace

std::wstring FromUtf8(std::string_view in) {
  // A broken sequence yields one U+FFFD.
  return Decode(in, [](std::wstring& out, unsigned char, size_t taken) {
    out += static_cast<wchar_t>(kReplacement);
    return taken;
  });
}

std::wstring FromPathBytes(std::string_view bytes) {
  // Each byte that does not decode is kept on its own.
  return Decode(bytes, [](std::wstring& out, unsigned char byte, size_t) {
    // ASCII always decodes, so byte is 80-FF here and the result falls in DC80-DCFF. A surrogate
    // spelled out in UTF-8 does not decode either and is escaped byte by byte, so an escape never
    // stands for two different inputs.
    out += static_cast<wchar_t>(0xDC00 + byte);
    return size_t{1};
  });
}

std::string ToPathBytes(std::wstring_view path) {
  std::string out;
  out.reserve(path.size());
  for (wchar_t w : path) {
    const char32_t c = static_cast<char32_t>(w);
    // Must be tested before AppendUtf8, which would turn the escape into U+FFFD and lose the byte.
    // Surrogates outside this range do become U+FFFD.
    if (c >= kEscapedByteFirst && c <= kEscapedByteLast)
      out += static_cast<char>(c - 0xDC00);
    else
      AppendUtf8(out, c);
  }
  return out;
}

std::string ToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) AppendUtf8(out, static_cast<char32_t>(w));
  return out;
}

std::u16string ToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) AppendUtf16(out, static_cast<char32_t>(w));
  return out;
}

std::wstring FromUtf16(std::u16string_view units) {
  std::wstring out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The reverse of AppendUtf16: D83D DE00 gives 10000 + F400 + 200 = 1F600. The low half is
      // skipped as already used.
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A half without its partner. The unit after a lone high half is not consumed and is judged
      // by itself.
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::string ToUtf16LE(std::wstring_view wide) {
  std::u16string units = ToUtf16(wide);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    // Low byte first: 20AC is written as AC 20.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

std::wstring FromUtf16LE(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to unsigned char keep bytes from 80 up from being sign-extended over the other
    // half.
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  std::wstring out = FromUtf16(units);
  // An odd last byte is half a unit and yields one replacement character.
  if (bytes.size() % 2) out += static_cast<wchar_t>(kReplacement);
  return out;
}

}  // namespace text
