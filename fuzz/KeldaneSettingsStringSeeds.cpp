// Writes the seed corpus of fuzz_keldane_settings_string: the default settings
// string, its escaped form, other elements, and hostile declarations.
#include "SeedFiles.h"

// Passes four fixed strings to WriteSeedFiles under the folder named by the one argument and exits
// with its result; any other argument count exits with 2 before a seed is written.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Adjacent literals join, so only the commas part one seed from the next: the first seed is five
  // literals long.
  const char* seeds[] = {
      "<KxExportSetting allowAutoSettings=\"1\" videoFrameRate=\"1638401\" "
      "videoFileType=\"MEFT_D10_50Mbps_625_50i\" "
      "videoFormat=\"SD\" videoAperture=\"262147\" audioChannels=\"8\" audioResolution=\"16\" "
      "audioPacked=\"1\" "
      "timecodeStart=\"Auto\" timecodeDropFrame=\"-1\"></KxExportSetting>",
      "&lt;KxExportSetting allowAutoSettings=&quot;0&quot; videoFrameRate=&quot;3932161001&quot; "
      "videoFileType=&quot;MEFT_KX_AVC_I_100_1080_5994i&quot; timecodeStart=&quot;01:00:00;00&quot;&gt;"
      "&lt;/KxExportSetting&gt;",
      "<Other audioChannels=\" -4x\" audioPacked=\"yes\" videoFormat=\"a&amp;b&lt;&quot;&#10;\"/>",
      "<!DOCTYPE K [<!ENTITY e \"x\">]><K videoFormat=\"&e;\"/>",
  };
  return WriteSeedFiles(argv[1], seeds);
}
