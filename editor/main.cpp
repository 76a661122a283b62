// kestu_editor: the room and world editor.
#include "editor/program/program.h"
#include "shell/output.h"

int main(int argc, char** argv) {
  // A reader of a shot pipe or of standard output that goes away is a write
  // refused, said in the editor's words, not the end of the process.
  kestu_output_ignore_broken_pipe();
  return kestu_output_end("kestu_editor", edEditorMain(argc, argv));
}
