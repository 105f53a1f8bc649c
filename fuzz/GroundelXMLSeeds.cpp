// Writes the seed corpus of fuzz_groundel_xml: motion-graphics projects,
// an element with escaped attributes, and a document type declaration.
#include "SeedFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* seeds[] = {
      "<project>\n  <scene><audioTracks>0</audioTracks></scene>\n  "
      "<g><scene><audioTracks>2</audioTracks></scene></g>\n"
      "</project>\n",
      "<?xml version=\"1.0\" "
      "encoding=\"UTF-8\"?><project><scene><audioTracks/></scene><![CDATA[<x>]]></project>",
      "<KxExportSetting a=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x41;\" b='1'></KxExportSetting>",
      "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><p>&x;</p>",
  };
  return WriteSeedFiles(argv[1], seeds);
}
