// kestu_client: the game client program.
#include "client/kestu_client.h"

int main(int argc, char** argv) { return kestu_client_main(argc, argv); }
