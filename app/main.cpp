#include "application.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    setupApplication(app);
    return runApplication(app);
}
