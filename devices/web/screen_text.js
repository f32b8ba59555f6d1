// The screen as text for screen readers: the 25 rows in #rows, frames and
// shades left out, spaced-out words joined; and #said, a polite live
// region that tells what a sighted player notices, derived from what
// changed on the screen. Fed with the device's dump (quorvandel-sim's
// format) after each change.
'use strict';

const ScreenRows = 25, ScreenCols = 80;
// Attributes and places the screens are known by (1-based columns and rows).
const HintRow = 3, HintCol = 12, HintWidth = 57;
const MenuFrameRow = 7, MenuFrameCol = 17, MenuFrameAttr = 94;
const MenuLitAttr = 143, MenuRows = [10, 12, 14, 16, 18], MenuCol = 35, MenuWidth = 12;
const LimitRow = 16, LimitCol = 21, BarCol = 27, BarCells = 32, BarRedCells = 6;
const QuestionTop = 2, QuestionBottom = 12, QuestionLeft = 5, QuestionWidth = 70;
const VerdictRow = 22, RightAttr = 161, RightCol = 4, WrongAttr = 207, WrongCol = 65;
const ScoreRow = 5, ScoreCol = 14, ScoreWidth = 54;
const BandTop = 11, BandRows = 5, BandCol = 4, BandWidth = 72, BandLitAttr = 14, PromptRow = 18;
const Shade = '\u2591';
// Warnings of the time left only for countdowns that leave time to hear them.
const TimeWarningAfterMs = 3000;

const screenRows = document.getElementById('rows');
const said = document.getElementById('said');
const rowNodes = [];  // made with the first screen's text

// What has been said of the screen shown: which screen, and its details.
let told = { screen: '', key: '', half: false, red: false, askedAt: 0 };

function parseDump(dump) {
  const lines = dump.split('\n');
  const chars = lines.slice(1, 1 + ScreenRows).map(l => Array.from(l).slice(1, 1 + ScreenCols));
  const attrs = lines.slice(2 + ScreenRows, 2 + 2 * ScreenRows).map(l => {
    const row = [];
    for (let c = 0; c < ScreenCols; ++c) row.push(parseInt(l.substr(2 * c, 2), 16));
    return row;
  });
  return { chars, attrs };
}

// Box drawing, block elements and shades carry no words.
const Decoration = /[\u2500-\u259F\u25A0]/g;

// A row as a reader should hear it: no frames or shades, "S p r á v n ě"
// as "Správně", runs of spaces as one.
function readableText(text) {
  return text.replace(Decoration, ' ')
    .replace(/(^|\s)(\p{L}(?: \p{L}){2,})(?=\s|$)/gu, (_, before, word) => before + word.replace(/ /g, ''))
    .replace(/\s+/g, ' ').trim();
}

function span(s, row, col, width) {
  return s.chars[row - 1].slice(col - 1, col - 1 + width).join('');
}

function attr(s, row, col) { return s.attrs[row - 1][col - 1]; }

function say(text) {
  if (text) said.textContent = text;
}

// The screen: its name, a key that changes when it says something new,
// and what to say then.
function recognise(s) {
  const lit = MenuRows.find(r => attr(s, r, MenuCol) === MenuLitAttr);
  if (attr(s, MenuFrameRow, MenuFrameCol) === MenuFrameAttr && lit)
    return { screen: 'menu', key: String(lit), text: readableText(span(s, lit, MenuCol, MenuWidth)) };
  const verdict = attr(s, VerdictRow, RightCol) === RightAttr ? 'Správně.' :
    attr(s, VerdictRow, WrongCol) === WrongAttr ? 'Špatně.' : '';
  if (span(s, LimitRow, LimitCol, 6) === 'Limit:') {
    const left = span(s, LimitRow, BarCol, BarCells).split('').filter(c => c === Shade).length;
    const question = [];
    for (let r = QuestionTop; r <= QuestionBottom; ++r) question.push(readableText(span(s, r, QuestionLeft, QuestionWidth)));
    const text = question.filter(Boolean).join(' ');
    if (verdict) return { screen: 'verdict', key: verdict, text: (left === 0 && verdict === 'Špatně.' ? 'Čas vypršel. ' : '') + verdict };
    return { screen: 'question', key: text, text: 'Otázka: ' + text, left };
  }
  const score = readableText(span(s, ScoreRow, ScoreCol, ScoreWidth));
  if (score.startsWith('Vaše dosažená úspěšnost')) {
    let band = '';
    for (let r = BandTop; r < BandTop + BandRows; ++r)
      if (attr(s, r, BandCol) === BandLitAttr) band = readableText(span(s, r, BandCol, BandWidth));
    const prompt = readableText(span(s, PromptRow, BandCol, BandWidth));
    return { screen: 'result', key: 'result', text: `${score}. Hodnocení: ${band} ${prompt}` };
  }
  return { screen: '', key: '', text: '' };
}

// The time left, said twice at most: at half the bar, and as its last six
// cells (the red ones) begin; never step by step.
function timeLeft(now, left) {
  if (now - told.askedAt < TimeWarningAfterMs) return;
  if (!told.half && left <= BarCells / 2 && left > BarRedCells) {
    told.half = true;
    say('Zbývá polovina času.');
  } else if (!told.red && left <= BarRedCells && left > 0) {
    told.red = told.half = true;
    say(`Zbývá ${left} z ${BarCells} dílků času.`);
  }
}

// The rows and the live region brought up to the screen in dump.
function screenTextUpdate(dump) {
  const s = parseDump(dump);
  if (s.chars.length < ScreenRows || s.attrs.length < ScreenRows) return;
  while (rowNodes.length < ScreenRows) rowNodes.push(screenRows.appendChild(document.createElement('div')));
  for (let r = 0; r < ScreenRows; ++r) {
    const text = readableText(s.chars[r].join(''));
    if (rowNodes[r].textContent !== text) rowNodes[r].textContent = text;
  }
  const seen = recognise(s);
  const now = performance.now();
  if (seen.screen === told.screen && seen.key === told.key) {
    if (seen.screen === 'question') timeLeft(now, seen.left);
    return;
  }
  const intro = seen.screen === 'menu' && told.screen !== 'menu' ?
    readableText(span(s, HintRow, HintCol, HintWidth)) + '. Nabídka, šipky nahoru a dolů, Enter potvrdí: ' : '';
  told = { screen: seen.screen, key: seen.key, half: false, red: false, askedAt: now };
  say(intro + seen.text);
}

// The program's end line, said as it is shown.
function screenTextEnd(line) {
  told = { screen: 'end', key: '', half: false, red: false, askedAt: 0 };
  say(line);
}
