// Command lines for unit tests of the expression builder: the nodes it makes point into
// the argument vector, so the words and the vector are kept for the whole test run.
#pragma once

#include <deque>
#include <string>
#include <vector>

// "dirquest" followed by `words`, null-terminated; *argc counts them.
inline char **kept_argv(const std::vector<std::string> &words, int *argc) {
    static std::deque<std::string> kept_words;
    static std::deque<std::vector<char *>> kept_vectors;
    std::vector<char *> argv;
    kept_words.push_back("dirquest");
    argv.push_back(kept_words.back().data());
    for (const std::string &w : words) {
        kept_words.push_back(w);
        argv.push_back(kept_words.back().data());
    }
    argv.push_back(nullptr);
    *argc = static_cast<int>(argv.size()) - 1;
    kept_vectors.push_back(argv);
    return kept_vectors.back().data();
}
