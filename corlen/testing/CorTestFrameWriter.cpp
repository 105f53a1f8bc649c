// Placeholder until the frame writer lands.
