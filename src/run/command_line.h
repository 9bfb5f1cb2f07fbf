// The command line of the suite's menu: nine blank-separated words.
#pragma once

#include <string>
#include <vector>

namespace run {

// The process command line as the program sees it: the arguments after the program's
// name joined by single blanks (an empty argument therefore leaves two blanks in a row).
std::string ProcessCommandLine(int argc, char** argv);

// Cuts `text` (the run's command line, RunState::command_line) into words[0..maxWords-1]
// (words 1..maxWords) and sets `count`, the number of the last word started.
//  - `words` is resized to maxWords and every word starts empty; count starts at 1.
//  - A text equal to "-EMBEDDING" in any case gives no words.
//  - Every character other than a blank is appended to the current word; a blank ends
//    it: the walk stops when that word was word maxWords, otherwise the next word starts.
//    Blanks are not collapsed: two blanks leave an empty word between them and a
//    leading blank leaves word 1 empty; whatever follows word maxWords is ignored.
// maxWords below 1 gives no words and count 0.
void SplitCommandLine(int& count, std::vector<std::string>& words, int maxWords, const std::string& text);

}  // namespace run
