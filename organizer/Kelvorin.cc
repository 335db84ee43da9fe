// Kelvorin, the organizer program: everything it does lives in kv_organizer.
#include "organizer/app/Startup.h"

int main(int argc, char** argv) { return kv::organizer::RunKelvorin(argc, argv); }
