#include "testrun/testrun.h"

#include <string>

#include "screen/box.h"
#include "screen/console.h"
#include "screen/runerror.h"
#include "testrun/countdown.h"
#include "testrun/question.h"
#include "testrun/questionfile.h"
#include "testrun/tones.h"

namespace {

// "Chyb: " and a count fill the 10-cell box up to 999; larger counts drop
// the space, then the colon, so the one-row box never scrolls.
std::string WrongText(int wrong) {
  std::string digits = std::to_string(wrong);
  if (digits.size() <= 3) return "Chyb: " + digits;
  if (digits.size() == 4) return "Chyb:" + digits;
  return "Chyb" + digits;
}

void DrawCounter(int x1, const std::string& text) {
  DrawBox(x1, 15, x1 + 11, 17, 27);
  TextAttr = 26;
  ClearWindow();
  PutText(text);
}

}  // namespace

Score RunTest(uint8_t Level) {
  ClearWindow();
  if (Level >= 5) return EndOfProgramScore();

  int16_t AskedCount = 0;
  int16_t CorrectCount = 0;
  OpenForReading(QuestionFile);

  SetWindow(28, 19, 56, 21);
  TextAttr = 14;
  PutText("<Z> ... Zvuk ON/OFF");
  NewLine();
  PutText(Cp852("<K> ... Ukončení testu"));
  NewLine();

  for (;;) {
    DrawCounter(4, "OK: " + std::to_string(CorrectCount));
    DrawCounter(64, WrongText(Sub<int16_t>(AskedCount, CorrectCount)));
    SetBackground(1);
    SetForeground(14);
    DrawBox(4, 1, 75, 13, 28);

    int16_t QuestionLength;
    Char AnswerLetter = ShowQuestion(QuestionLength);
    if (AnswerLetter == 'K') break;

    ++AskedCount;
    Char AnswerKey = AskAnswer(QuestionLength / Level);
    if (AnswerKey == AnswerLetter) {
      ++CorrectCount;
      ShowCorrect(true);
      Pause(700);
      ShowCorrect(false);
    } else if (AnswerKey == 'K') {
      return Score{};  // ended with K; the file stays open
    } else {
      ShowWrong(true);
      Pause(700);
      ShowWrong(false);
    }
  }

  Score score = ScoreFromCounts(CorrectCount, AskedCount);
  CloseFile(QuestionFile);
  return score;
}
