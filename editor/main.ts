import "./styles/main.css";

import { bootEditor } from "./flow/boot";

void bootEditor();
