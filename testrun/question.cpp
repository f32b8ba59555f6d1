/*
 * Copies question text to the window until a '%', takes the next character as the answer and skips
 * the rest of that line.
 */
#include "testrun/question.h"

#include "testrun/questionfile.h"

Char ShowQuestion(int16_t& QuestionLength) {
  QuestionLength = 0;
  for (;;) {
    if (AtEndOfFile(QuestionFile)) return 'K';
    while (!AtEndOfLine(QuestionFile)) {
      Char c = ReadChar(QuestionFile);
      // Held at its largest value: a longer question counts as 32767.
      if (QuestionLength < INT16_MAX) ++QuestionLength;
      // The '%' is counted but not shown: 2+2?%B gives length 5 and answer B. Line ends are not
      // counted.
      if (c == '%') {
        Char answer = ReadChar(QuestionFile);
        SkipLine(QuestionFile);
        return answer;
      }
      PutText(c);
    }
    SkipLine(QuestionFile);
    NewLine();
  }
}
