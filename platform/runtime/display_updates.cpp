/*
 * Passes display requests on to the presenter while it is active and does nothing otherwise, so
 * callers need no test.
 */
#include "platform/runtime/display_updates.h"

#include "platform/terminal/presenter.h"

void DisplayUpdateNow() {
  if (PresenterActive()) PresenterSend();
}
void DisplayUpdatePaced() {
  if (PresenterActive()) PresenterSendIfDue();
}
void DisplayHandOver() {
  if (PresenterActive()) PresenterSuspend();
}
void DisplayTakeBack() {
  if (PresenterActive()) PresenterResume();
}
