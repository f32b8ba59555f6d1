#include "app/driver.h"

#include "app/menu.h"
#include "evaluation/evaluation.h"
#include "platform/device.h"
#include "screen/console.h"
#include "testrun/questionfile.h"
#include "testrun/testrun.h"
#include "testrun/tones.h"

void RunProgram() {
  InitConsole();
  AssignFile(QuestionFile, "Data.txt");
  TextAttr = 0;
  ClearWindow();
  SoundOn = true;

  for (;;) {
    DrawTitleScreen();
    auto level = static_cast<uint8_t>(ChooseLevel());
    Score score = RunTest(level);
    if (ShowEvaluation(score)) break;
  }

  TextAttr = 15;
  ClearWindow();
  DeviceExit(0, {});
}
