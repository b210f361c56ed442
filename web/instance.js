// Appended inside the program's factory (MODULARIZE): what the page needs of each run
// beyond its exports, its file system and its exit code.
Module["FS"] = FS;
// main() returns after its last wait has handed the thread back to the page; its exit code
// arrives when the program is done.
Module["postRun"] = [function () {
  if (Asyncify.currData) Asyncify.whenDone().then(function (code) { Module["host"].exited(code); });
  else Module["host"].exited(EXITSTATUS);
}];
