#include "game/game_state.h"

// The tables are constant and header-only; this unit anchors the game library.
