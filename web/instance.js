// Appended inside the program's factory (MODULARIZE): what the page needs of each run
// beyond its exports, its file system and its exit code.
Module["FS"] = FS;
// main() returns after its last wait has handed the thread back to the page; its exit code
// arrives when the program is done.
Module["postRun"] = [function () {
  if (Asyncify.currData) Asyncify.whenDone().then(function (code) { Module["host"].exited(code); });
  else Module["host"].exited(EXITSTATUS);
}];
// A run's state while it waits at a checkpoint (unwound by Asyncify): its memory, the data
// that Asyncify rewinds its stack from, and its stack pointer. `keep(state)` gets the memory
// as a view to copy from at once; `loadState` puts a state kept so into this run, also
// waiting, which then goes on from there.
// Only the memory below the top of the heap has ever been used (the rest is zero).
Module["saveState"] = function (keep) {
  keep({ memory: HEAPU8, top: Module["_web_heap_top"](), data: Asyncify.currData, stack: stackSave() });
};
Module["loadState"] = function (length, fill, data, stack) {
  var have = wasmMemory.buffer.byteLength;
  if (length > have) {
    wasmMemory.grow((length - have) / 65536);
    updateGlobalBufferAndViews(wasmMemory.buffer);
  }
  fill(HEAPU8, Module["_web_heap_top"]());
  Asyncify.currData = data;
  stackRestore(stack);
};
