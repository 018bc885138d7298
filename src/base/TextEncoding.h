// Text files in the encodings that spreadsheets, instruments and editors write: UTF-8 with
// or without a byte-order mark, Latin-1, and UTF-16 with its mark (a spreadsheet's "Unicode
// text"). Every reader of user files decodes through here.
#pragma once

#include <string>
#include <string_view>

namespace sa {

// The three bytes EF BB BF that some programs put before UTF-8 text.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// text without a leading UTF-8 byte-order mark (unchanged when it has none).
std::string_view SkipUtf8Bom(std::string_view text);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at text[i], or 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF, a sequence cut off by the end). i must be within text.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Each byte taken as the Latin-1 character of its code, written as UTF-8.
std::string Latin1ToUtf8(std::string_view text);

// The bytes of a file as UTF-8 text: a byte-order mark is dropped; a UTF-16 mark (FF FE or
// FE FF) makes the rest UTF-16 of that byte order (a unit pair that is no character, or an
// odd last byte, becomes U+FFFD); other bytes that are not well-formed UTF-8 are read as
// Latin-1, so every file gives some text and no byte is lost.
std::string DecodeTextFile(std::string_view bytes);
// DecodeTextFile of bytes, in their place: well-formed UTF-8 (the common case, and for a
// big table file a copy of its size saved) loses only its mark.
void DecodeTextInPlace(std::string& bytes);

}  // namespace sa
