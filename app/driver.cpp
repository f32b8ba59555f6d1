/*
 * Sets up the console and the question file once, then repeats title, menu, test and evaluation
 * until ShowEvaluation returns true. The chosen menu item goes to RunTest as it is, the end item
 * included.
 */
#include "app/driver.h"

#include "app/menu.h"
#include "app/title.h"
#include "evaluation/evaluation.h"
#include "devices/device.h"
#include "screen/attr.h"
#include "screen/console.h"
#include "testrun/questionfile.h"
#include "testrun/testrun.h"
#include "testrun/tones.h"

void RunProgram() {
  InitConsole();
  AssignFile(QuestionFile, "Data.txt");
  TextAttr = Attr(Black, Black);
  ClearWindow();
  SoundOn = true;

  for (;;) {
    DrawTitleScreen();
    auto level = static_cast<uint8_t>(ChooseLevel());
    Score score = RunTest(level);
    if (ShowEvaluation(score)) break;
  }

  // The window is the upper area that ShowEvaluation left.
  TextAttr = ExitClearAttr;
  ClearWindow();
  DeviceExit(0, {});
}
