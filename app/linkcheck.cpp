// The program of an app layer's link check (layers.cmake): it calls nothing; the link itself, of
// every object of the layer with only the layers below it, is the check.
int main() { return 0; }
