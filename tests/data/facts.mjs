// The facts the tests share with the C++ and shell ones, read from facts.tsv
// beside this file. The page's tests and tools need only the worked example.
import fs from 'node:fs';

const lines = fs.readFileSync(new URL('facts.tsv', import.meta.url), 'utf8').split('\n');
const facts = lines.filter((line) => line !== '' && !line.startsWith('#')).map((line) => line.split('\t'));

// The worked example's twenty answers, in the order the form reads them; the Nup is empty.
export const workedAnswers = facts.filter(([kind]) => kind === 'answer').map(([, text = '']) => text);
