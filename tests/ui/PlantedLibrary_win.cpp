// A library built beside the UI tests and found nowhere else: what a planted
// library in a program's folder looks like to the standard search order.
extern "C" __declspec(dllexport) int SorvinPlantedLibrary() { return 1; }
