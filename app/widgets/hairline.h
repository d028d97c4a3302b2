#pragma once

class QWidget;

// A one-pixel line across its layout in the theme's hairline colour, between the rows of a
// panel or list.
QWidget *hairlineRule(QWidget *parent);
