// vesk: looks up the delivery status of a parcel.
#include "app/application.h"

int main(int argc, char* argv[]) {
    return vesk::run_program(argc, argv);
}
