#include "testrun/testrun.h"

#include <string>

#include "screen/attr.h"
#include "screen/box.h"
#include "screen/checked.h"
#include "screen/console.h"
#include "screen/cp852.h"
#include "testrun/countdown.h"
#include "testrun/question.h"
#include "testrun/questionfile.h"
#include "testrun/tones.h"

namespace {

constexpr Rect KeyHelpWindow = {28, 19, 56, 21};
constexpr uint8_t KeyHelpAttr = Attr(Yellow, Black);

constexpr uint8_t CounterFrameAttr = Attr(LightCyan, Blue);
constexpr uint8_t CounterTextAttr = Attr(LightGreen, Blue);

constexpr uint8_t QuestionFrameAttr = Attr(LightRed, Blue);

constexpr unsigned VerdictMs = 700;  // how long an indicator stays after its tones

// "Chyb: " and a count fill the 10-cell box up to 999; larger counts drop
// the space, then the colon, so the one-row box never scrolls.
constexpr size_t DigitsWithSpace = 3;
std::string WrongText(int wrong) {
  std::string digits = std::to_string(wrong);
  if (digits.size() <= DigitsWithSpace) return "Chyb: " + digits;
  if (digits.size() == DigitsWithSpace + 1) return "Chyb:" + digits;
  return "Chyb" + digits;
}

void DrawCounter(int x1, const std::string& text) {
  DrawBox(x1, CounterTop, x1 + CounterCells - 1, CounterBottom, CounterFrameAttr);
  TextAttr = CounterTextAttr;
  ClearWindow();
  PutText(text);
}

}  // namespace

Score RunTest(uint8_t Level) {
  ClearWindow();
  if (Level >= LevelEnd) return EndOfProgramScore();

  int16_t AskedCount = 0;
  int16_t CorrectCount = 0;
  OpenForReading(QuestionFile);

  SetWindow(KeyHelpWindow);
  TextAttr = KeyHelpAttr;
  PutText("<Z> ... Zvuk ON/OFF");
  NewLine();
  PutText(Cp852("<K> ... Ukončení testu"));
  NewLine();

  for (;;) {
    DrawCounter(RightCounterX, "OK: " + std::to_string(CorrectCount));
    DrawCounter(WrongCounterX, WrongText(Sub<int16_t>(AskedCount, CorrectCount)));
    // Gives QuestionAreaAttr, in which DrawBox clears the interior.
    SetBackground(Blue);
    SetForeground(Yellow);
    DrawBox(QuestionFrame, QuestionFrameAttr);

    int16_t QuestionLength;
    Char AnswerLetter = ShowQuestion(QuestionLength);
    if (AnswerLetter == 'K') break;

    ++AskedCount;
    Char AnswerKey = AskAnswer(QuestionLength / Level);
    if (AnswerKey == AnswerLetter) {
      ++CorrectCount;
      ShowCorrect(true);
      Pause(VerdictMs);
      ShowCorrect(false);
    } else if (AnswerKey == 'K') {
      return Score{};  // ended with K; the file stays open
    } else {
      ShowWrong(true);
      Pause(VerdictMs);
      ShowWrong(false);
    }
  }

  Score score = ScoreFromCounts(CorrectCount, AskedCount);
  CloseFile(QuestionFile);
  return score;
}
