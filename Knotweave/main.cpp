#include <Knotweave/AppMain.h>
#include <Knotweave/Outliner.h>

// The program: the start-up sequence with the main window of each open repository.
int main(int argc, char** argv)
{
    return Oln::appMain(argc, argv, [](Oln::Repository* rep) { return new Oln::Outliner(rep); });
}
