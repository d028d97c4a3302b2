#pragma once

class QWidget;

// One gesture, one action, for every control in the app. Each press of a double or triple click
// arrives, and the second and third land on whatever the first one brought under the pointer: the
// next question, a rebuilt card, the page under a sheet that closed, a button that now says
// something else. So once a press on a control (a button, a tap target) has been released on it,
// the presses that follow it within the double-click interval and distance are dropped, with
// their double-click, moves and release, and at the window so that they move no focus either,
// unless they land on that same control and it is a toggle still in its place: a double-click
// on a star stars and unstars, as on any desktop.
// Presses that start on anything else (a text field selecting a word, a view that reads double
// clicks) pass untouched. Installed once per application; later calls do nothing.
void installOneGestureRule();

// Marks `control` as a toggle that stays where it is and keeps its meaning (a star), so that
// each press of a double click acts on it. Checkable buttons are toggles already.
void takeEveryPress(QWidget *control);
