// The stand-in service with the sample data of make demo, on 127.0.0.1:<port>. Prints the
// accepted sign-in code once it listens; ends on SIGTERM or SIGINT.
// Usage: node scripts/demo-service.mjs <port>
import { runnerImport } from 'vite';

const port = Number(process.argv[2]);
const { module: server } = await runnerImport('./tests/service/server.ts');
const { module: demo } = await runnerImport('./tests/service/fixtures/demo.ts');
const service = await server.startService({ port, dataset: demo.demoData });
const stop = () => service.close().then(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
console.log(`ready ${service.data.tokens[0]}`);
