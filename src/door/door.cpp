#include "door/door_session.h"
