/*
 * Wraps the help to a width counted in characters. The text is split at newlines and each line is
 * decoded to code points, then each line is marked as starting a paragraph or continuing one.
 * Every line still longer than the width is cut at a space, and its rest is carried into the next
 * line of its paragraph or onto a new line below. At the end, the lines are encoded back to UTF-8
 * and joined with newlines.
 */
#include "tools/cli/help_wrap.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "protocol/utf8.h"

namespace ethconf::cli {
namespace {

using TLine = std::u32string;

constexpr std::u32string_view kSynopsis = U"  ethconf-cli ";

TLine Decode(std::string_view text) {
  TLine line;
  for (std::size_t at = 0; at < text.size();) {
    line.push_back(utf8::Next(text, at));
  }
  return line;
}

// A blank or empty line gets its full length, which is how the callers recognise a blank line: its
// indent equals its size.
std::size_t Indent(const TLine& line) {
  const std::size_t first = line.find_first_not_of(U' ');
  return first == TLine::npos ? line.size() : first;
}

bool IsSynopsis(const TLine& line) {
  return line.starts_with(kSynopsis);
}

// The column a table row's text starts at, after its term and two or more spaces; 0 for a line
// that is no row.
std::size_t RowTextColumn(const TLine& line) {
  // Only an indent of one to four makes a row, so a description indented six is never one. In "
  // -q, --quiet    only", the indent is 2, the gap is found at 13 and the text starts at 17.
  const std::size_t indent = Indent(line);
  if (indent < 1 || indent > 4) {
    return 0;
  }
  const std::size_t gap = line.find(U"  ", indent);
  if (gap == TLine::npos) {
    return 0;
  }
  const std::size_t text = line.find_first_not_of(U' ', gap);
  return text == TLine::npos ? 0 : text;
}

bool EndsSentence(const TLine& line) {
  const std::size_t last = line.find_last_not_of(U' ');
  return last != TLine::npos && (line[last] == U'.' || line[last] == U':');
}

bool StartsLowercase(const TLine& line) {
  const std::size_t first = Indent(line);
  if (first == line.size()) {
    return false;
  }
  const char32_t c = line[first];
  // The Polish lowercase letters let a translated line that carries on a sentence stay in its
  // paragraph.
  return (c >= U'a' && c <= U'z') || std::u32string_view(U"ąćęłńóśźż").find(c) != TLine::npos;
}

struct TWrapLine {
  TLine text;
  bool startsParagraph;
};

std::size_t ContinuationIndent(const std::vector<TWrapLine>& lines, std::size_t i) {
  const TLine& line = lines[i].text;
  if (IsSynopsis(line)) {
    // Gives the column after the command's name: "  ethconf-cli read --port P" gives 19, under
    // "--port".
    const std::size_t command = line.find(U' ', kSynopsis.size());
    return command == TLine::npos ? Indent(line) : command + 1;
  }
  if (const std::size_t row = RowTextColumn(line); row != 0) {
    // A row whose text goes on at a deeper indent carries its rest there rather than at its text
    // column.
    if (i + 1 < lines.size() && !lines[i + 1].startsParagraph &&
        Indent(lines[i + 1].text) > Indent(line)) {
      return Indent(lines[i + 1].text);
    }
    return row;
  }
  return Indent(line);
}

// The space to break the line at: the last one within the width, past the continuation's
// indent; for a synopsis's line, the last outside brackets if there is one. 0 when none.
std::size_t BreakAt(const TLine& line, std::size_t width, std::size_t continuation) {
  const bool options =
      IsSynopsis(line) || (Indent(line) < line.size() && line[Indent(line)] == U'[');
  const std::size_t from = std::max(continuation, Indent(line));
  std::size_t any = 0;
  std::size_t outside = 0;
  int depth = 0;
  for (std::size_t at = 0; at < line.size() && at <= width; ++at) {
    const char32_t c = line[at];
    if (c == U'[' || c == U'(' || c == U'{') {
      ++depth;
    } else if (c == U']' || c == U')' || c == U'}') {
      --depth;
    } else if (c == U' ' && at > from && line[at - 1] != U' ') {
      any = at;
      if (depth == 0) {
        outside = at;
      }
    }
  }
  return options && outside != 0 ? outside : any;
}

}  // namespace

std::size_t HelpLineWidth(std::string_view line) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < line.size(); ++width) {
    utf8::Next(line, at);
  }
  return width;
}

std::string WrapHelp(std::string_view text, std::size_t width) {
  std::vector<TWrapLine> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    TLine line = Decode(text.substr(start, end == std::string_view::npos ? end : end - start));
    // A paragraph goes on while a line follows one of the same kind that ends no sentence;
    // blank lines, rows and synopses start their own.
    const TLine* previous = lines.empty() ? nullptr : &lines.back().text;
    const bool starts = previous == nullptr || Indent(line) == line.size() ||
                        Indent(*previous) == previous->size() || RowTextColumn(line) != 0 ||
                        IsSynopsis(line) || (EndsSentence(*previous) && !StartsLowercase(line));
    lines.push_back({std::move(line), starts});
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.size() <= width) {
      continue;
    }
    const std::size_t continuation = ContinuationIndent(lines, i);
    const std::size_t cut = BreakAt(lines[i].text, width, continuation);
    if (cut == 0) {
      continue;  // one word wider than the line: left whole
    }
    const std::size_t restStart = lines[i].text.find_first_not_of(U' ', cut);
    // Only spaces follow the cut, so the line is just trimmed.
    if (restStart == TLine::npos) {
      lines[i].text.resize(cut);
      continue;
    }
    TLine rest = lines[i].text.substr(restStart);
    lines[i].text.resize(cut);
    // The rest joins the next line only when that line continues the paragraph at the same indent.
    // A joined line, like an inserted one, may now be too long itself, and the loop breaks it
    // again when it reaches it.
    const bool joins = i + 1 < lines.size() && !lines[i + 1].startsParagraph &&
                       Indent(lines[i + 1].text) == continuation;
    if (joins) {
      TWrapLine& next = lines[i + 1];
      next.text = TLine(continuation, U' ') + rest + U' ' + next.text.substr(continuation);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   TWrapLine{TLine(continuation, U' ') + rest, false});
    }
  }
  std::string wrapped;
  // A text that ends in a newline was split into a last empty line, so joining puts that newline
  // back.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) {
      wrapped += '\n';
    }
    for (const char32_t c : lines[i].text) {
      utf8::Append(wrapped, c);
    }
  }
  return wrapped;
}

}  // namespace ethconf::cli
