// UTF-8 checking and the Latin-1 fallback. The check follows the well-formed byte
// sequences of the Unicode standard (table 3-7), so a Latin-1 text with accented letters
// is never mistaken for UTF-8.

#include "base/TextEncoding.h"

#include <cstdint>
#include <cstring>

namespace sa {
namespace {

// The top two bits must be 10: 0xA9 masks to 0x80 and passes, the lead byte 0xC3 masks to 0xC0 and
// fails.
bool IsContinuation(unsigned char c) {
  return (c & 0xC0u) == 0x80u;
}

// Expects a code point up to 0x10FFFF that is no surrogate; it checks neither, so the caller must.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// UTF-16 without its mark, little or big endian, as UTF-8.
std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian) {
  // Reads bytes i and i + 1, so i + 1 must be within bytes. The casts to unsigned char keep a byte
  // from 0x80 on from being sign-extended into the other half.
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(littleEndian ? a | (b << 8) : (a << 8) | b);
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 passes the
        // low unit, which the loop would otherwise read as a lone surrogate.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate uses up just its own unit, so the unit after it is still decoded.
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80u) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80u;  // the range of the second byte, narrower after some leads
  unsigned char high = 0xBFu;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; they end in the
  // 0 branch with stray continuation bytes and F5 to FF.
  if (lead >= 0xC2u && lead <= 0xDFu) {
    length = 2;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    length = 3;
    if (lead == 0xE0u) low = 0xA0u;   // no overlong forms
    if (lead == 0xEDu) high = 0x9Fu;  // no surrogates
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    length = 4;
    if (lead == 0xF0u) low = 0x90u;
    if (lead == 0xF4u) high = 0x8Fu;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a cut-off
  // sequence.
  if (i + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(byte(k))) return 0;
  }
  return length;
}

std::string_view SkipUtf8Bom(std::string_view text) {
  if (text.substr(0, Utf8ByteOrderMark.size()) == Utf8ByteOrderMark) {
    text.remove_prefix(Utf8ByteOrderMark.size());
  }
  return text;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Eight ASCII bytes at a time: most of a table file is digits and separators.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t word = 0;
    if (i + sizeof word <= text.size()) {
      // memcpy because i may stand at any alignment; the mask is the same in each byte, so byte
      // order doesn't matter.
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80u) {
      out.push_back(ch);
    } else {
      // 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0u | (c >> 6)));
      out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    }
  }
  return out;
}

std::string DecodeTextFile(std::string_view bytes) {
  // The UTF-16 marks can be tested first because FF and FE never occur in well-formed UTF-8.
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), true);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), false);
  const std::string_view text = SkipUtf8Bom(bytes);
  if (IsValidUtf8(text)) return std::string(text);
  return Latin1ToUtf8(text);
}

void DecodeTextInPlace(std::string& bytes) {
  const std::string_view view = bytes;
  // 3 with a UTF-8 mark, else 0, which makes the final erase do nothing.
  const std::size_t mark = view.size() - SkipUtf8Bom(view).size();
  if (view.substr(0, 2) == "\xFF\xFE" || view.substr(0, 2) == "\xFE\xFF" ||
      !IsValidUtf8(view.substr(mark))) {
    // The result is a separate string, complete before the assignment replaces the buffer that
    // view points into; view must not be used after it.
    bytes = DecodeTextFile(view);
    return;
  }
  bytes.erase(0, mark);
}

}  // namespace sa
