function libValue() { return 'hello from lib'; }
