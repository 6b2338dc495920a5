#pragma once
// The project's printf-style formatter. Arguments are typed, so a conversion never reads the
// wrong thing:
//   %d %i %u %o %x %X   integers of any width (%u/%x show the argument's own width unsigned;
//                       h and hh narrow it; l, ll, I32, I64, I, z, j, t are accepted)
//   %c %C               a character (any integer or character type)
//   %s %S %ls %hs %ws   a text: std::wstring, std::wstring_view, const wchar_t*, or UTF-8
//                       std::string, std::string_view, const char*; a null pointer gives "(null)"
//   %f %F %e %E %g %G %a %A   floating point; %p a pointer; %% a percent sign
// with the flags "-+ #0", widths and precisions (digits or '*', taking an int argument).
// Widths and precisions of texts count characters. %n is never supported.
//
// FormatW is for formats written in the program: a conversion whose argument is missing or of
// the wrong kind is printed as it stands and the rest is formatted.
// FormatLangW is for language texts used as formats (outside data): unless every conversion in
// the text matches the arguments given, the text is returned literally. Extra arguments are
// ignored, as printf does.
// FormatA works like FormatW on a UTF-8 format and gives UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace format_detail {

struct Arg {
  enum class Kind { None, Signed, Unsigned, Floating, WideText, NarrowText, Pointer };
  Kind kind = Kind::None;
  int bytes = 0;           // width of an integer argument
  bool character = false;  // a character type (char, wchar_t, ...)
  int64_t i = 0;
  uint64_t u = 0;
  long double f = 0;
  std::wstring_view wide;
  std::string_view narrow;
  const void* pointer = nullptr;
  bool null = false;  // a null text pointer
};

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
Arg Make(const T& v) {
  using U = std::remove_cv_t<std::decay_t<T>>;
  Arg a;
  if constexpr (std::is_enum_v<U>) {
    return Make(static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_same_v<U, bool>) {
    a.kind = Arg::Kind::Unsigned;
    a.bytes = 1;
    a.u = v ? 1 : 0;
  } else if constexpr (std::is_integral_v<U>) {
    a.bytes = sizeof(U);
    a.character = std::is_same_v<U, char> || std::is_same_v<U, wchar_t> ||
                  std::is_same_v<U, char8_t> || std::is_same_v<U, char16_t> ||
                  std::is_same_v<U, char32_t> || std::is_same_v<U, signed char> ||
                  std::is_same_v<U, unsigned char>;
    if constexpr (std::is_signed_v<U>) {
      a.kind = Arg::Kind::Signed;
      a.i = static_cast<int64_t>(v);
    } else {
      a.kind = Arg::Kind::Unsigned;
      a.u = static_cast<uint64_t>(v);
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = Arg::Kind::Floating;
    a.f = static_cast<long double>(v);
  } else if constexpr (std::is_same_v<U, const wchar_t*> || std::is_same_v<U, wchar_t*>) {
    a.kind = Arg::Kind::WideText;
    const wchar_t* p = v;
    a.null = p == nullptr;
    if (p) a.wide = std::wstring_view(p);
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    a.kind = Arg::Kind::NarrowText;
    const char* p = v;
    a.null = p == nullptr;
    if (p) a.narrow = std::string_view(p);
  } else if constexpr (std::is_same_v<U, std::wstring> || std::is_same_v<U, std::wstring_view>) {
    a.kind = Arg::Kind::WideText;
    a.wide = std::wstring_view(v);
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    a.kind = Arg::Kind::NarrowText;
    a.narrow = std::string_view(v);
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    a.kind = Arg::Kind::Pointer;
    a.null = true;
  } else if constexpr (std::is_pointer_v<U>) {
    a.kind = Arg::Kind::Pointer;
    a.pointer = static_cast<const void*>(v);
  } else {
    static_assert(kAlwaysFalse<U>,
                  "unsupported format argument: pass a number, a pointer or a std text");
  }
  return a;
}

std::wstring Format(std::wstring_view fmt, const Arg* args, size_t count, bool checked);
std::string FormatUtf8(std::string_view fmt, const Arg* args, size_t count);

}  // namespace format_detail

template <class... Args>
std::wstring FormatW(std::wstring_view fmt, const Args&... args) {
  const format_detail::Arg list[] = {format_detail::Make(args)..., format_detail::Arg{}};
  return format_detail::Format(fmt, list, sizeof...(Args), false);
}
template <class... Args>
std::wstring FormatW(const wchar_t* fmt, const Args&... args) {
  return fmt ? FormatW(std::wstring_view(fmt), args...) : std::wstring();
}

template <class... Args>
std::wstring FormatLangW(std::wstring_view fmt, const Args&... args) {
  const format_detail::Arg list[] = {format_detail::Make(args)..., format_detail::Arg{}};
  return format_detail::Format(fmt, list, sizeof...(Args), true);
}
template <class... Args>
std::wstring FormatLangW(const wchar_t* fmt, const Args&... args) {
  return fmt ? FormatLangW(std::wstring_view(fmt), args...) : std::wstring();
}

template <class... Args>
std::string FormatA(std::string_view fmt, const Args&... args) {
  const format_detail::Arg list[] = {format_detail::Make(args)..., format_detail::Arg{}};
  return format_detail::FormatUtf8(fmt, list, sizeof...(Args));
}
template <class... Args>
std::string FormatA(const char* fmt, const Args&... args) {
  return fmt ? FormatA(std::string_view(fmt), args...) : std::string();
}
