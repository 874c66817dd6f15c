// Whether a terminal or console is large enough to show the status window.
#pragma once

#include <string>

/// The fewest rows that show the window: it lies in rows 5 to 18 of the
/// screen, so on 24 rows the screen's last row is left out.
constexpr int kWindowRows = 24;

/// Empty when `columns` by `rows` shows the window; otherwise why it does
/// not, as the user is told ("60 by 20 is smaller than 80 by 24").
std::string WindowMisfit(int columns, int rows);
