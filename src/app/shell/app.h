#pragma once
// Start-up: the demo flag, the toolkit, the theme and the terms gate before the main window.

namespace Tarrow::App {

// The entry function; returns the process exit code.
int Main(int argc, char** argv);

}  // namespace Tarrow::App
