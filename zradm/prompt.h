// The yes/no prompt: print the question, read one line of at most
// 80 characters, drop its last character (the line break) and accept only
// "yes" or "YES". Anything else, an empty line or end of input is a no.
#pragma once

// Reads one line into buffer (at most size - 1 characters, terminated);
// false at end of input. The default reads the console.
using AnswerReader = bool (*)(char* buffer, int size);
void set_answer_reader(AnswerReader reader);  // null restores the default

bool ask_yes_no(const char* question);
