// The real shell as a target of the bridge contract suite: the released program's services
// and bridge in WebKitGTK under Xvfb, with a bare test page (shell/build/bridge_contract_shell).
// Each job is one line on the shell's standard input; each answer one line on its output.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';
import type { BridgeTarget } from './targets';

type Answer = { id: number; value?: unknown; thrown?: string };

export async function shellTarget(): Promise<BridgeTarget> {
  const root = resolve(__dirname, '../..');
  const build = process.env.SHELL_BUILD_DIR ?? resolve(root, 'shell/build');
  const child = spawn(resolve(root, 'scripts/xvfb-test.sh'), [resolve(build, 'bridge_contract_shell')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map<number, (a: Answer) => void>();
  createInterface({ input: child.stdout! }).on('line', (line) => {
    let answer: Answer;
    try {
      answer = JSON.parse(line);
    } catch {
      return; // not one of ours
    }
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  const exited = new Promise<void>((done) => child.on('exit', () => done()));
  let next = 1;
  const send = (job: Record<string, unknown>): Promise<Answer> => {
    const id = next++;
    return new Promise((done) => {
      waiting.set(id, done);
      child.stdin!.write(JSON.stringify({ id, ...job }) + '\n');
    });
  };
  await new Promise<void>((ready, fail) => {
    waiting.set(0, () => ready());
    child.on('exit', (code) => fail(new Error(`the shell ended with ${code} before its page was ready`)));
  });
  return {
    name: 'shell',
    run: async (fn, arg) => {
      const answer = await send({ source: fn.toString(), arg: arg ?? null });
      if (answer.thrown !== undefined) throw new Error(answer.thrown);
      return answer.value as any;
    },
    emitNative: async (event, payload) => {
      const answer = await send({ emit: event, payload });
      if (answer.thrown !== undefined) throw new Error(answer.thrown);
    },
    close: async () => {
      child.stdin!.end();
      await exited;
    },
  };
}
