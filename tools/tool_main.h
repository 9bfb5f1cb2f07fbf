// datmove-tool: the administration tool (install, dictionary build, record dump,
// export generator, users).
#pragma once

namespace tools {

int ToolMain(int argc, char** argv);

}  // namespace tools
