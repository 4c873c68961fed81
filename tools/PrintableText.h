#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from a script, a log or the command line made safe to show in a message: whatever a
// terminal would act on or that would cut the message (control bytes, NUL, bytes that are no
// UTF-8) is written as an escape, and a long text is cut short with its length told.
namespace tool {

// At most this many characters of a text are shown.
constexpr std::size_t kShownCharacters = 60;

// The text with \t, \n, \r, \\ and \" escaped as in C, every other control byte, DEL and every
// byte that is not part of valid UTF-8 as \xHH; cut after kShownCharacters characters of the
// original, followed by "... (N bytes)".
std::string printableText(std::string_view text);

// printableText in double quotes, a word as the user wrote it: "word" or "wor..." (N bytes).
std::string quotedText(std::string_view text);

}  // namespace tool
