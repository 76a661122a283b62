// kestu_editor: the room and world editor.
#include "editor/program/program.h"

int main(int argc, char** argv) { return edEditorMain(argc, argv); }
