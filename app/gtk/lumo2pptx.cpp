// The desktop program: the converter's window on GTK 3.
#include "app/gtk/ConverterApplication.h"
#include "app/gtk/DesktopServices.h"

int main(int argc, char** argv) {
  // The name the desktop knows the program's windows by.
  g_set_prgname("lumo2pptx");
  g_set_application_name("lumo2pptx");
  GioDesktopServices services;
  ConverterApplication application(services);
  return application.run(argc, argv);
}
