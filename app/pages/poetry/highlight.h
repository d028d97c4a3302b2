#pragma once

#include "pages/poetry/highlight_logic.h"
#include "pages/poetry/poetry_theme.h"

// One line of `text` with every match of `keyword` drawn in the highlight colour and bold, the
// rest in `base`; cut with an ellipsis when too long.
OneLineText *highlightedText(const QString &text, const QString &keyword, const theme::TextStyle &base,
                             QWidget *parent = nullptr);
