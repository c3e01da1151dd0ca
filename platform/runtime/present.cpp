/*
 * Passes each request on to the presenter only while it is active; otherwise the call does
 * nothing.
 */
#include "platform/runtime/present.h"

#include "platform/terminal/presenter.h"

void PresentNow() {
  if (PresenterActive()) PresenterFlush();
}
void PresentTick() {
  if (PresenterActive()) PresenterTick();
}
void PresentSuspend() {
  if (PresenterActive()) PresenterSuspend();
}
void PresentResume() {
  if (PresenterActive()) PresenterResume();
}
