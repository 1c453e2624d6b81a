// The one place where text and numbers become RTF: decimal control-word
// parameters, saturating conversions from page units, and the escaping of
// document text and hyperlink targets. Everything written is 7-bit ASCII.
#pragma once

#include <string>

// prefix followed by n in decimal ("%d").
std::string appendInt(const std::string& prefix, int n);

// Appends prefix and n in decimal to out.
void appendControl(std::string& out, const char* prefix, int n);

// The text of a plain run: "{", the characters, "}". "{", "}" and "\" are
// escaped; a character from 128 up is "\uN ?", N its UTF-16 unit as the
// signed 16-bit number readers take (beyond U+FFFF a surrogate pair of two
// such escapes), "?" the one character a reader without Unicode shows;
// TAB is "\tab "; other characters below 32, DEL and values past U+10FFFF
// are dropped. The text " " alone is written as a bare space.
std::string escapeRtfText(const std::u32string& text);

// The characters of text escaped as escapeRtfText does, without the braces.
std::string escapeRtfChars(const std::u32string& text);
// The same, appended to out.
void appendEscapedRtf(std::string& out, const std::u32string& text);

// A HYPERLINK field whose shown text is text in colour colorNumber. The
// target is url percent-encoded, so no quote, brace, backslash, space or
// non-ASCII byte reaches the field instruction. An empty url, and the text
// " ", give the plain text without a field.
std::string hyperlinkRtf(const std::u32string& text, const std::string& url, int colorNumber);
// The same with the colour control word given whole ("\\cf5", or a mark).
std::string hyperlinkRtf(const std::u32string& text, const std::string& url, const std::string& colorControl);

// A number that is known only once the whole document has been seen (a
// font or colour numbered over every page) is written first as a mark:
// byte 1, the kind, the key in decimal, byte 2. No other output holds
// bytes below 32 but newlines, so marks are found without reading RTF.
const char kRtfMarkStart = '\x01';
const char kRtfMarkEnd = '\x02';
// The kinds of mark, each written as its control word and number:
// "\\fN"; "\\cfN" ("" when N is 0, the document's default colour); "\\cfN"
// always; "\\brdrcfN".
const char kRtfMarkFont = 'f';
const char kRtfMarkTextColor = 'C';
const char kRtfMarkLinkColor = 'c';
const char kRtfMarkBorderColor = 'b';
void appendRtfMark(std::string& out, char kind, int key);
