#include "Session.h"
// Placeholder until the engine lands.
class TIntervalIndex {};
TSession::TSession() = default;
TSession::~TSession() = default;
