#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/System.h"
#include "platform/qt/QtBackend.h"

namespace platform::qt::test {

// One Qt application for the whole test program.
QApplication& App();

// Runs `step` from Qt's loop once `ready` holds (checked every few milliseconds).
void When(std::function<bool()> ready, std::function<void()> step);

// The message box that is open, if any.
QMessageBox* OpenMessageBox();

// A fresh system on the Qt backend and an application object, per test.
class QtSystemTest : public ::testing::Test {
 protected:
  explicit QtSystemTest(QtBackend::Options options = TestOptions());
  ~QtSystemTest() override;

  static QtBackend::Options TestOptions() {
    QtBackend::Options options;
    options.trayHostWait = std::chrono::milliseconds(0);
    options.handleSignals = false;
    options.useX11Clipboard = false;
    return options;
  }

  // Runs Qt's loop until the condition holds or the time is up; true when it holds.
  static bool RunUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Handles what is pending now (Qt's events and the program's posted messages).
  static void Settle();

  QtBackend* backend;  // owned by system
  std::unique_ptr<System> system;
  std::unique_ptr<TApplication> application;
};

}  // namespace platform::qt::test
